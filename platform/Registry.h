#pragma once
// A read-only key/value tree standing in for the system registry. It is filled at start-up from the
// host (owner, processor, the compatibility Windows version, the graphics library's version, the
// install folder, the ASIO driver list) and from an optional override text file that can set or
// remove any value.

#include <string>
#include <vector>

enum HKEY { HKEY_LOCAL_MACHINE = 1, HKEY_CURRENT_USER = 2 };

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_MORE_DATA = 234;

// The Windows version the layer reports; kernel-streaming-style direct device access is offered
// below 6, as it was on Windows 5.x.
constexpr const char* kDefaultWindowsVersion = "5.1";

// Fills the tree from the host, then applies the file named by the environment variable
// VEXAPHON_REGISTRY if set. Returns the refusals met in that file (empty when all went well).
std::vector<std::string> RegistryInit();

// Removes every key and value (tests build their own trees).
void RegistryClear();

void RegistrySetValue(HKEY hive, const char* key, const char* name, const char* value);
void RegistryDeleteValue(HKEY hive, const char* key, const char* name);

// The ASIO driver list: "Software\ASIO\<name>" with "CLSID" and "Description", and the class's
// "Software\Classes\CLSID\<clsid>\InprocServer32" default value (name "") naming its file.
void RegistryAddAsioDriver(const char* szName, const char* szClsid, const char* szFile);

// Names of the keys directly below `key` that exist (hold a value, or keys that do), in the spelling
// they were first given, sorted without regard to case.
std::vector<std::string> RegEnumSubKeys(HKEY hive, const char* key);

// Reads the override text. Each section is a key, each line a value:
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion]
//   VersionNumber=6.0
//   -RegisteredOwner          (removes a value)
// Blank lines and lines starting with ';' or '#' are ignored. Returns one refusal per bad line.
std::vector<std::string> RegistryLoadOverrides(const char* path);

// Reads a string value into pData (at most *pcbData bytes, terminator included) and sets *pcbData to
// the bytes used. ERROR_FILE_NOT_FOUND when the key or value is missing, ERROR_MORE_DATA when it
// does not fit (nothing is copied then).
long RegQueryString(HKEY hive, const char* key, const char* name, char* pData, unsigned* pcbData);
