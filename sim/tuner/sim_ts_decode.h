// Test and benchmark support: the pictures of a transport stream held in
// memory, decoded with libavformat and libavcodec as a player would.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AVFrame;

// Hands each decoded picture of ts's video stream, in order, to picture
// until it returns false. False when ts holds no decodable video.
bool sim_ts_decode_pictures(const std::vector<uint8_t>& ts, const std::function<bool(const AVFrame*)>& picture);
