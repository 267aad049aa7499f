// CConfigFile: the Launcher's INI reader and writer. The whole file is kept
// in memory as sections of keys with their comments; the object writes the
// file back in its own layout when it is destroyed with changes. Text inside
// is narrow (ANSI code page); GetWideString adapts values for the Launcher.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct ConfigKey {
  std::string name;
  std::string value;
  std::string comment;
};

struct ConfigSection {
  std::string name;
  std::string comment;
  std::vector<std::unique_ptr<ConfigKey>> keys;  // in the order they were added
};

#define CFG_AUTO_SECTIONS 2  // SetValue creates a missing section
#define CFG_AUTO_KEYS 4      // SetValue creates a missing key

class CConfigFile {
 public:
  CConfigFile();
  // Saves when dirty, then clears.
  virtual ~CConfigFile();

  // Adds the file's sections and keys to what the object holds. FALSE when
  // the file cannot be opened (the object is unchanged). A file left missing
  // by an interrupted Save is taken from its completed temporary copy.
  BOOL Load(const char* path);
  // Writes every section to the file in the object's layout. The new text
  // goes to "<file>.tmp" first and replaces the file only once it is
  // complete, so a failure never leaves the file empty or half-written.
  BOOL Save();
  // A different name (case-insensitive) than the one set makes the object dirty.
  void SetFileName(const char* name);
  // Deletes every section (the default one too); not dirty, no file name.
  void Clear();

  BOOL CreateSection(const char* name, const char* comment);
  BOOL SetValue(const char* key, const char* value, const char* comment, const char* section);
  ConfigSection* FindSection(const char* name) const;
  ConfigKey* FindKey(const char* key, const char* section) const;

  std::string GetValue(const char* key, const char* section) const;
  std::string GetString(const char* key, const char* section, const char* def) const;
  int GetInt(const char* key, const char* section, int def) const;
  int GetSectionCount() const { return (int)m_sections.size(); }
  int GetKeyCount() const;

  // Launcher adapters. GetWideString returns the value converted with the
  // ANSI code page and stripped of white space; the pointer is valid until
  // the next call on this object.
  int GetIntValue(const char* section, const char* key, int def) const { return GetInt(key, section, def); }
  const wchar_t* GetWideString(const char* section, const char* key, const char* def);

  int GetFlags() const { return m_nFlags; }
  void SetFlags(int flags) { m_nFlags = flags; }
  bool IsDirty() const { return m_bDirty; }
  bool IsLoaded() const { return m_bLoaded; }
  const std::string& GetFileName() const { return m_strFileName; }

 private:
  void HandleLine(std::string line, ConfigSection*& current, std::string& pending);
  BOOL SetKey(ConfigSection* section, const std::string& key, const std::string& value, const std::string& comment);
  std::string Format() const;

  int m_nFlags = 0;
  std::vector<std::unique_ptr<ConfigSection>> m_sections;
  std::string m_strFileName;
  bool m_bDirty = false;
  bool m_bLoaded = false;
  std::wstring m_strResult;
};

// Narrow <-> wide with the ANSI code page (shared by the Launcher's files).
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
