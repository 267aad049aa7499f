// Reading the open graph for TFenwold's codec and graph reports.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

// The video codec (the four characters of the decoder's input, or
// "MPEG-1") and the audio codec name, from the platform's demultiplexer and
// decoder pins; *videoBitrate is set when the video format carries one.
// E_FAIL when neither is known.
HRESULT ReadCodecInfo(IGraphBuilder* graph, std::wstring* video, std::wstring* audio, DWORD* videoBitrate);

// Every filter of the graph with its pins, one per line:
// "<filter>\n - <pin> (in)\n - <pin> (out)\n\n". False when the filters
// cannot be listed.
bool FilterGraphText(IGraphBuilder* graph, std::wstring* text);

// What ShowFilterGraphInfo shows: the graph's text, then
// "\nVideo Codec: <video>\nAudio Codec: <audio>" when both are given (not
// null), cut to its first 1023 characters.
std::wstring GraphInfoReport(std::wstring graphText, const wchar_t* video, const wchar_t* audio);
