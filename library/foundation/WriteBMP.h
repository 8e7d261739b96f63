#pragma once
// Writer of uncompressed BMP files (bottom row first, as the rows are given).

// Writes a w x h picture whose source pixels hold srcBits each (rows back to back) as a file of
// dstBits per pixel. Conversions: 16 (5-5-5) to 24, 24 to 24, 32 to 24 or 32. Rows are padded to
// four bytes, as every reader expects. False, with no file written, for any other conversion or
// a bad size; false when the file cannot be written (an old file then stays whole).
bool WriteBMP(const char* path, int w, int h, const void* pixels, int srcBits, int dstBits);
