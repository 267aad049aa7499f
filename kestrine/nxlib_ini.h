// The grammar of the player's settings file: section headers "[name]",
// key=value lines and ';' comment lines. Keys and section names compare
// exactly (case-sensitive, no trimming); a value runs to the end of its line
// (a '\r' before the '\n' is not part of it). These functions work on the
// file's text; the file calls are in nxlib_settings.
#pragma once

#include <string>

// Longest token (section name, key or value) the reader accepts.
#define NX_INI_CAPACITY 1024

// Looks up key in section. Returns false when the section or key is
// missing, when the value line has no '\n' before the end of the text, or
// when a token reaches NX_INI_CAPACITY characters.
bool ini_GetValue(const std::wstring& text, const std::wstring& section, const std::wstring& key, std::wstring* value);

// Sets key in section: replaces the value of an existing key, inserts
// "key=value\n" before the next header (or at the end) when the section
// has no such key, or appends "[section]\n" and the key line when the
// section is missing.
void ini_SetValue(std::wstring* text, const std::wstring& section, const std::wstring& key, const std::wstring& value);

// The leading decimal integer of a value (optional sign); 0 when none.
int ini_LeadingInt(const std::wstring& value);
