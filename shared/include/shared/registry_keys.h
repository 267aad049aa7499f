// Registry keys and value names read by more than one program.
#pragma once

namespace regkeys {
inline constexpr const wchar_t* kKorvex = L"SOFTWARE\\Korvex";  // HKLM
inline constexpr const wchar_t* kMiddleware = L"Middleware";
inline constexpr const wchar_t* kProgramPath = L"ProgramPath";
inline constexpr const wchar_t* kMediaSD = L"MediaSD";
inline constexpr const wchar_t* kMediaMS = L"MediaMS";
inline constexpr const wchar_t* kVolumeKey = L"ControlPanel\\Volume";  // HKCU
inline constexpr const wchar_t* kVolume = L"Volume";
inline constexpr const wchar_t* kBakVol = L"BakVol";
inline constexpr const wchar_t* kMiddlewareDll = L"MiddleWare.dll";
}  // namespace regkeys
