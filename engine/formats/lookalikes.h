#pragma once

#include <QString>

class InputStream;

// What the start of a file that holds no stream of the format it is named after looks like, in
// words for the refusal ("it looks like an MP4 file"); empty when it looks like nothing known.
// Reads the first bytes of the input and leaves its position anywhere.
QString lookAlike(InputStream& input);
