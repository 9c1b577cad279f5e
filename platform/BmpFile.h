#pragma once
// A .bmp file decoded by SDL, read by the regular-file rule first (a FIFO or a folder is no bitmap).

struct SDL_Surface;

// The picture, or null when the file is no regular file, is larger than 16 MB or is no bitmap.
SDL_Surface* LoadBmpFile(const char* szPath);
