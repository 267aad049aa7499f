// The data reset of the provisioning program: the navigation program's
// folder on flash and the call program's history files are deleted.
//
// Every failure counts, inside the folder tree too; whatever can be deleted
// is deleted. Links are never followed: a link is removed as an entry (or
// counted as a failure when it cannot be), never entered.
#pragma once

#include <string>

// Deletes folder and everything in it (read-only files too). A missing
// folder is no failure. Adds each entry that could not be deleted, and the
// folder itself when it could not be removed, to *failures.
void DeleteTree(const std::wstring& folder, int* failures);
// Deletes path when it exists (clearing a read-only attribute first); adds 1
// to *failures when it exists and could not be deleted.
void DeleteFileIfExists(const std::wstring& path, int* failures);
// The reset on the device's targets; returns the number of failures.
int RunDataReset();
