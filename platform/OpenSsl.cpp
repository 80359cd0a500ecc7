#include "platform/OpenSsl.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibCrypto = "libcrypto.so.3";
constexpr const char* kLibSsl = "libssl.so.3";

void* Open(const char* FileName, std::string& Error) {
  // Local: the program's own symbols never mix with the library's.
  void* Library = dlopen(FileName, RTLD_NOW | RTLD_LOCAL);
  if (Library) return Library;
  const char* Text = dlerror();
  Error = Text ? Text : std::string(FileName) + ": cannot be loaded";
  return nullptr;
}

// Does nothing once something failed (the library itself included).
template <typename TFn>
void Resolve(void* Library, const char* FileName, const char* Name, TFn& Fn, std::string& Error) {
  if (!Error.empty()) return;
  Fn = reinterpret_cast<TFn>(dlsym(Library, Name));
  if (!Fn) Error = std::string(FileName) + " lacks " + Name;
}

// A table with a function missing is cleared whole, so that no caller can
// get half way on it.
template <typename TTable>
void Fail(TTable& Table, std::string Error) {
  Table = TTable();
  Table.Error = "OpenSSL cannot be used: " + Error;
}

TLibSsl LoadLibSsl(const char* FileName) {
  TLibSsl Table;
  if (!LibCrypto().Error.empty()) {
    Table.Error = LibCrypto().Error;
    return Table;
  }
  std::string Error;
  void* Library = Open(FileName, Error);
#define ZV_RESOLVE(Name) Resolve(Library, FileName, #Name, Table.Name, Error);
  ZV_LIBSSL_FUNCTIONS(ZV_RESOLVE)
#undef ZV_RESOLVE
  if (!Error.empty()) Fail(Table, Error);
  return Table;
}

}  // namespace

TLibCrypto LoadLibCrypto(const char* FileName) {
  TLibCrypto Table;
  std::string Error;
  void* Library = Open(FileName, Error);
#define ZV_RESOLVE(Name) Resolve(Library, FileName, #Name, Table.Name, Error);
  ZV_LIBCRYPTO_FUNCTIONS(ZV_RESOLVE)
#undef ZV_RESOLVE
  if (!Error.empty()) Fail(Table, Error);
  return Table;
}

const TLibCrypto& LibCrypto() {
  static const TLibCrypto Table = LoadLibCrypto(kLibCrypto);
  return Table;
}

const TLibSsl& LibSsl() {
  static const TLibSsl Table = LoadLibSsl(kLibSsl);
  return Table;
}
