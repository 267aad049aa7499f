// The media player's sample film, made when the device image is made: a few
// seconds of a night drive drawn by our own code and encoded with libavcodec
// (MPEG-4 part 2 video under the code "XVID", MPEG audio layer II sound, in
// an indexed AVI file, as the media pre-check accepts), and its SAMI
// captions beside it in the device's code page (949).
#pragma once

#include <cstdint>
#include <string>

namespace term {

// The film's picture size, length and the colours a test can look for
// (0x00RRGGBB): the flat night sky over the upper three fifths of the
// picture, and the second caption's colour (the first one is drawn white).
constexpr int kSampleFilmWidth = 320, kSampleFilmHeight = 240, kSampleFilmFps = 15, kSampleFilmSeconds = 6;
constexpr uint32_t kSampleFilmSky = 0x283593;
constexpr uint32_t kSampleFilmCaption2 = 0x80D8FF;

// Writes "<ceStem>.avi" and "<ceStem>.smi". False (and one line in *err)
// when the encoders are missing or a file cannot be written.
// (The encoder module's own code; the tool calls sample_film_make.)
bool sample_write_film(const std::wstring& ceStem, std::string* err);

// The same, through the encoder module beside the tool ("libterminal_film.so"),
// loaded only here: it alone links FFmpeg's libraries, so every other command
// of the tool starts without loading them. False (and one line in *err) when
// the module is missing or the film cannot be made.
bool sample_film_make(const std::wstring& ceStem, std::string* err);

}  // namespace term
