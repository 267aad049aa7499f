// CSWVersion: the version page. It lists the image version (the PE optional
// header's MajorImageVersion.MinorImageVersion) of eleven programs in the
// program folder, one line per program file present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib.h"

// What the first bytes of a program file say about its image version.
enum DorvaneImageVersionResult {
  kImageVersionOk,         // major and minor were read
  kImageVersionNoImage,    // no "MZ" header, no "PE" signature or no optional header
  kImageVersionOutOfReach  // the header lies beyond the bytes read
};

// The image version from the first bytes of a program file (size at most
// the 512 bytes read; the rest counts as zero). The offset of the PE header
// comes from the file, so every field is checked to lie within the bytes.
DorvaneImageVersionResult DorvaneParseImageVersion(const uint8_t* bytes, size_t size, unsigned* major, unsigned* minor);

class CSWVersion : public CDialog {
 public:
  explicit CSWVersion(CWnd* parent = nullptr);
  ~CSWVersion() override;

  static constexpr size_t kHeaderBytes = 512;

  const CString& List() const { return m_strList; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnBack() { DestroyWindow(); }
  DECLARE_MESSAGE_MAP()

 private:
  // Appends "label major.minor\r\n" for a program file that can be opened.
  void ReadImageVersion(LPCWSTR path, LPCWSTR label);

  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  CString m_strLine;
  CString m_strList;
};
