// Class and title strings by which the terminal's programs find each other.
#pragma once

namespace names {
inline constexpr const wchar_t* kLauncher = L"Launcher";     // Launcher title, class and mutex
inline constexpr const wchar_t* kKestrine = L"KESTRINE";     // television player window and mutex
inline constexpr const wchar_t* kNaviTitle = L"Zorkel";      // navigation program title
inline constexpr const wchar_t* kNaviClass = L"Plovan_ipc";  // navigation program class
inline constexpr const wchar_t* kVemo = L"Vemo";             // navigation program's second window
inline constexpr const wchar_t* kTambor = L"Tambor";         // call program
inline constexpr const wchar_t* kLintor = L"Lintor";         // virtual modem window
inline constexpr const wchar_t* kAgent = L"Agent";           // the Agent's hidden window
inline constexpr const wchar_t* kDorvane = L"Dorvane";       // self-diagnosis menu title
inline constexpr const wchar_t* kSetup = L"SETUP";           // settings window that takes volume notes
inline constexpr const wchar_t* kTaskBar = L"HHTaskBar";     // platform task bar
inline constexpr const wchar_t* kDesktop = L"DesktopExplorerWindow";
inline constexpr const wchar_t* kLintorMutex = L"_Lintor_";
inline constexpr const wchar_t* kGimbletMutex = L"_Gimblet_";
inline constexpr const wchar_t* kAgentQueue = L"Message Queue";  // the Agent's CE message queue
// The dial-up entry of the data call: the Agent makes and dials it, Lintor
// reads its call's state.
inline constexpr const wchar_t* kDataEntry = L"Korvex COM1";
}  // namespace names
