#include "platform/OpenSsl.h"

#include "platform/Modules.h"

namespace {

constexpr const char* kLibCrypto = "libcrypto.so.3";
constexpr const char* kLibSsl = "libssl.so.3";

// Does nothing once a function is missing.
template <typename TFn>
void Resolve(void* Library, const char* FileName, const char* Name, TFn& Fn, std::string& Error) {
  if (Error.empty() && !ResolveFunction(Library, Name, Fn))
    Error = std::string(FileName) + " lacks " + Name;
}

// Opens the library and fills the table with ResolveAll; a table with a
// function missing is cleared whole, so that no caller can get half way on
// it.
template <typename TTable, typename TResolveAll>
TTable Load(const char* FileName, TResolveAll ResolveAll) {
  TTable Table;
  std::string Error;
  if (void* Library = LoadSystemLibrary(FileName, Error)) ResolveAll(Library, Table, Error);
  if (Error.empty()) return Table;
  Table = TTable();
  Table.Error = "OpenSSL cannot be used: " + Error;
  return Table;
}

#define ZV_RESOLVE(Name) Resolve(Library, FileName, #Name, Table.Name, Error);

TLibSsl LoadLibSsl(const char* FileName) {
  if (!LibCrypto().Error.empty()) {
    TLibSsl Table;
    Table.Error = LibCrypto().Error;
    return Table;
  }
  return Load<TLibSsl>(FileName, [FileName](void* Library, TLibSsl& Table, std::string& Error) {
    ZV_LIBSSL_FUNCTIONS(ZV_RESOLVE)
  });
}

}  // namespace

TLibCrypto LoadLibCrypto(const char* FileName) {
  return Load<TLibCrypto>(FileName, [FileName](void* Library, TLibCrypto& Table, std::string& Error) {
    ZV_LIBCRYPTO_FUNCTIONS(ZV_RESOLVE)
  });
}

#undef ZV_RESOLVE

const TLibCrypto& LibCrypto() {
  static const TLibCrypto Table = LoadLibCrypto(kLibCrypto);
  return Table;
}

const TLibSsl& LibSsl() {
  static const TLibSsl Table = LoadLibSsl(kLibSsl);
  return Table;
}
