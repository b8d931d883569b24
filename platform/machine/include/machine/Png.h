#pragma once
// PNG files of 8-bit BGRA pictures: written as 8-bit RGBA, read from any non-interlaced PNG
// of 8 or 16 bits per channel (grey, grey with alpha, RGB, RGBA, palette).
#include <machine/Picture.h>

#include <string>

namespace machine {

// Writes rows of BGRA pixels, pitch bytes apart. False with a message on failure.
bool WritePng(const std::string& path, const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch,
              std::string* error = nullptr);
// A BGRA picture; an floating-point picture is written with the gamma 1/2.2.
bool WritePng(const std::string& path, const Picture& picture, std::string* error = nullptr);
// The file as a BGRA picture. False with a message for a missing, broken or unsupported file.
bool ReadPng(const std::string& path, Picture* picture, std::string* error = nullptr);

}  // namespace machine
