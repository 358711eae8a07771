/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The small programs bench/bench.sh needs, in one file built by the script with the system's C
 * compiler:
 *   benchtool read FILE...             read each file from start to end through one buffer (the
 *                                      least work of a run that reads its input once)
 *   benchtool write BYTES OUT...       write BYTES from one buffer into each new file OUT after
 *                                      setting its room aside (the least work of a run that writes
 *                                      its output)
 *   benchtool copy IN OUT              copy IN to the new file OUT after setting its room aside: one
 *                                      thread reads 1 MiB blocks while another writes those before
 *                                      (the least work of a run that reads and writes every byte)
 *   benchtool drop FILE...             hand each file's pages in the page cache back (a cold input)
 *   benchtool resident FILE...         print the share of each file's pages held in the page cache
 *   benchtool resync IN OUT            AC3: 5 bytes of garbage after every 10 frames
 *   benchtool damage IN OUT            AC3: one byte of every frame's audio data flipped, so that
 *                                      every frame's CRC words fail
 * BUFFER_KB in the environment sets the buffer of read and write (default 1024). */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char* what, const char* path)
{
    fprintf(stderr, "benchtool: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

static size_t bufferBytes(void)
{
    const char* kb = getenv("BUFFER_KB");
    long n = kb ? atol(kb) : 1024;
    return (size_t)(n > 0 ? n : 1024) * 1024;
}

static int readFiles(int count, char** paths)
{
    size_t size = bufferBytes();
    char* buffer = malloc(size);
    if (!buffer) return 1;
    for (int i = 0; i < count; ++i) {
        int fd = open(paths[i], O_RDONLY);
        if (fd < 0) return fail("cannot open", paths[i]);
        ssize_t got;
        while ((got = read(fd, buffer, size)) > 0) {
        }
        if (got < 0) return fail("cannot read", paths[i]);
        close(fd);
    }
    free(buffer);
    return 0;
}

static int writeFile(const char* path, long long bytes, const char* buffer, size_t size)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return fail("cannot create", path);
    /* The room is set aside as a run of Halvora sets it aside: as the file's size, which the
       writes then stay within (the least work a write of a new file takes here). */
    if (bytes > 0) fallocate(fd, 0, 0, (off_t)bytes);
    for (long long left = bytes; left > 0;) {
        size_t n = left < (long long)size ? (size_t)left : size;
        ssize_t put = write(fd, buffer, n);
        if (put <= 0) return fail("cannot write", path);
        left -= put;
    }
    if (close(fd) != 0) return fail("cannot close", path);
    return 0;
}

static int writeFiles(long long bytes, int count, char** paths)
{
    size_t size = bufferBytes();
    char* buffer = malloc(size);
    if (!buffer) return 1;
    memset(buffer, 0x5a, size);
    for (int i = 0; i < count; ++i)
        if (writeFile(paths[i], bytes, buffer, size) != 0) return 1;
    free(buffer);
    return 0;
}

/* The copy: blocks go round a ring, read in order by one thread and written in order by another. */
enum { copyBlocks = 8, copyBlockBytes = 1 << 20 };
struct Copy {
    int in, out;
    long long size;
    char* block[copyBlocks];
    ssize_t got[copyBlocks];
    long long readBlocks, writtenBlocks;
    int failed;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
};

static void* copyReader(void* arg)
{
    struct Copy* c = arg;
    const long long blocks = (c->size + copyBlockBytes - 1) / copyBlockBytes;
    for (long long k = 0; k < blocks; ++k) {
        pthread_mutex_lock(&c->mutex);
        while (k - c->writtenBlocks >= copyBlocks && !c->failed) pthread_cond_wait(&c->changed, &c->mutex);
        pthread_mutex_unlock(&c->mutex);
        const int b = (int)(k % copyBlocks);
        const ssize_t got = pread(c->in, c->block[b], copyBlockBytes, (off_t)(k * copyBlockBytes));
        pthread_mutex_lock(&c->mutex);
        c->got[b] = got;
        if (got <= 0) c->failed = 1;
        c->readBlocks = k + 1;
        pthread_cond_broadcast(&c->changed);
        pthread_mutex_unlock(&c->mutex);
        if (got <= 0) break;
    }
    return NULL;
}

static int copyFile(const char* from, const char* to)
{
    struct Copy c = {0};
    struct stat st;
    c.in = open(from, O_RDONLY);
    if (c.in < 0 || fstat(c.in, &st) != 0) return fail("cannot open", from);
    c.out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (c.out < 0) return fail("cannot create", to);
    c.size = st.st_size;
    if (c.size > 0) fallocate(c.out, 0, 0, (off_t)c.size);
    for (int i = 0; i < copyBlocks; ++i)
        if (!(c.block[i] = aligned_alloc(4096, copyBlockBytes))) return 1;
    pthread_mutex_init(&c.mutex, NULL);
    pthread_cond_init(&c.changed, NULL);
    pthread_t reader;
    if (pthread_create(&reader, NULL, copyReader, &c) != 0) return 1;
    const long long blocks = (c.size + copyBlockBytes - 1) / copyBlockBytes;
    for (long long k = 0; k < blocks; ++k) {
        pthread_mutex_lock(&c.mutex);
        while (c.readBlocks <= k && !c.failed) pthread_cond_wait(&c.changed, &c.mutex);
        const int b = (int)(k % copyBlocks);
        const ssize_t got = c.readBlocks > k ? c.got[b] : -1;
        pthread_mutex_unlock(&c.mutex);
        if (got <= 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(c.out, c.block[b] + done, (size_t)(got - done));
            if (put <= 0) return fail("cannot write", to);
            done += put;
        }
        pthread_mutex_lock(&c.mutex);
        c.writtenBlocks = k + 1;
        pthread_cond_broadcast(&c.changed);
        pthread_mutex_unlock(&c.mutex);
    }
    pthread_join(reader, NULL);
    if (c.failed && c.readBlocks < blocks) return fail("cannot read", from);
    if (ftruncate(c.out, (off_t)c.size) != 0 || close(c.out) != 0) return fail("cannot close", to);
    close(c.in);
    for (int i = 0; i < copyBlocks; ++i) free(c.block[i]);
    return 0;
}

static int dropFiles(int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        int fd = open(paths[i], O_RDONLY);
        if (fd < 0) return fail("cannot open", paths[i]);
        int e = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
        if (e != 0) {
            errno = e;
            return fail("cannot drop the pages of", paths[i]);
        }
    }
    return 0;
}

static int residentFiles(int count, char** paths)
{
    long page = sysconf(_SC_PAGESIZE);
    for (int i = 0; i < count; ++i) {
        int fd = open(paths[i], O_RDONLY);
        if (fd < 0) return fail("cannot open", paths[i]);
        struct stat st;
        if (fstat(fd, &st) != 0) return fail("cannot stat", paths[i]);
        size_t pages = (size_t)((st.st_size + page - 1) / page), held = 0;
        if (pages > 0) {
            void* map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) return fail("cannot map", paths[i]);
            unsigned char* in = malloc(pages);
            if (!in || mincore(map, (size_t)st.st_size, in) != 0) return fail("cannot probe", paths[i]);
            for (size_t p = 0; p < pages; ++p) held += in[p] & 1;
            free(in);
            munmap(map, (size_t)st.st_size);
        }
        close(fd);
        printf("%.1f %zu %zu %s\n", pages ? 100.0 * (double)held / (double)pages : 0.0, held, pages, paths[i]);
    }
    return 0;
}

/* The size of an AC3 syncframe in 16-bit words, by frmsizecod, for fscod 48, 44.1 and 32 kHz
 * (ATSC A/52, Table 5.18). */
static const unsigned short ac3FrameWords[3][38] = {
    {64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160, 160, 192,  192,  224,  224,  256,  256,  320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
    {69,  70,  87,  88,  104, 105, 121, 122, 139, 140, 174, 175, 208,  209,  243,  244,  278,  279,  348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
    {96,  96,  120, 120, 144, 144, 168, 168, 192, 192, 240, 240, 288,  288,  336,  336,  384,  384,  480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
};

/* The length of the AC3 syncframe at p (0 when none starts there): syncword 0x0B77, crc1, then
 * fscod (2 bits) and frmsizecod (6 bits). */
static size_t ac3FrameBytes(const unsigned char* p, size_t left)
{
    if (left < 5 || p[0] != 0x0b || p[1] != 0x77) return 0;
    unsigned fscod = p[4] >> 6, frmsizecod = p[4] & 0x3f;
    if (fscod > 2 || frmsizecod > 37) return 0;
    size_t bytes = 2u * ac3FrameWords[fscod][frmsizecod];
    return bytes <= left ? bytes : 0;
}

static int rewriteAc3(const char* inPath, const char* outPath, int damage)
{
    int fd = open(inPath, O_RDONLY);
    if (fd < 0) return fail("cannot open", inPath);
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0) return fail("cannot read", inPath);
    const unsigned char* in = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    if (in == MAP_FAILED) return fail("cannot map", inPath);
    madvise((void*)in, (size_t)st.st_size, MADV_SEQUENTIAL);
    FILE* out = fopen(outPath, "wb");
    if (!out) return fail("cannot create", outPath);
    setvbuf(out, NULL, _IOFBF, 1 << 20);
    unsigned char frame[3840];
    uint32_t random = 0x2545f491u;
    size_t at = 0, frames = 0, size = (size_t)st.st_size;
    while (at < size) {
        size_t bytes = ac3FrameBytes(in + at, size - at);
        if (bytes == 0) {
            fprintf(stderr, "benchtool: %s: no AC3 frame at byte %zu\n", inPath, at);
            return 1;
        }
        if (damage) {
            /* A byte in the middle of the frame lies in the audio blocks, past every header
             * field, and inside the part the first CRC word covers. */
            memcpy(frame, in + at, bytes);
            frame[bytes / 2] ^= 0xff;
            fwrite(frame, 1, bytes, out);
        } else {
            fwrite(in + at, 1, bytes, out);
            if (++frames % 10 == 0) {
                /* Garbage from a xorshift generator, never 0x0B or 0x77, so that no syncword
                 * starts in it or across its edges. */
                unsigned char junk[5];
                for (int i = 0; i < 5; ++i) {
                    random ^= random << 13;
                    random ^= random >> 17;
                    random ^= random << 5;
                    junk[i] = (unsigned char)random;
                    if (junk[i] == 0x0b || junk[i] == 0x77) junk[i] ^= 0x80;
                }
                fwrite(junk, 1, sizeof junk, out);
            }
        }
        at += bytes;
    }
    if (fclose(out) != 0) return fail("cannot write", outPath);
    munmap((void*)in, size);
    close(fd);
    return 0;
}

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "read") == 0 && argc > 2) return readFiles(argc - 2, argv + 2);
    if (strcmp(what, "write") == 0 && argc > 3) return writeFiles(atoll(argv[2]), argc - 3, argv + 3);
    if (strcmp(what, "copy") == 0 && argc == 4) return copyFile(argv[2], argv[3]);
    if (strcmp(what, "drop") == 0 && argc > 2) return dropFiles(argc - 2, argv + 2);
    if (strcmp(what, "resident") == 0 && argc > 2) return residentFiles(argc - 2, argv + 2);
    if (strcmp(what, "resync") == 0 && argc == 4) return rewriteAc3(argv[2], argv[3], 0);
    if (strcmp(what, "damage") == 0 && argc == 4) return rewriteAc3(argv[2], argv[3], 1);
    fprintf(stderr, "usage: benchtool read FILE... | write BYTES OUT... | copy IN OUT | drop FILE... |\n"
                    "                 resident FILE... | resync IN OUT | damage IN OUT\n");
    return 2;
}
