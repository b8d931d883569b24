#pragma once
// The format ranges that the camera and audio drivers read when their devices are installed.

// Writes count records of size bytes to the camera key of serial, or deletes that key when
// any of count, size and records is zero. 1 or -1.
int StoreVideoFormats(int serial, int count, int size, const void* records);
// Writes one pair of values of the audio key shared by all microphones and speakers. 1 or -1.
int StoreAudioRange(const wchar_t* minName, int minValue, const wchar_t* maxName, int maxValue);
