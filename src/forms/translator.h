#pragma once

#include <string>
#include <string_view>

#include "libs/vllanguage/vllanguage.h"
#include "platform/dynamic_library.h"

namespace tessary {

// The binding of the conversion library Vllanguage.so: loads it once, binds its entry points
// by name and converts texts through them.
class TTranslator {
 public:
  // Loads the library from the first of these places that has it: the directory of the batch
  // module that holds this code, the module directories of the server configuration
  // ([WorkDLLPath] of TessaryS.ini), the directory of the host executable and its
  // ../lib/tessary, and the system's own search (LD_LIBRARY_PATH, the system library
  // directories). Binds "GBtoBIG5", "BIG5toGB", "GetBIG5Data", "GetGBData" and "SaveOrder";
  // only the first two are required.
  // Raises Exception "Load Library Vllanguage.so Error! (...)" naming every place looked in and
  // what the loader said when the library is found or loaded nowhere, and "Get Library Procedure
  // Address Error! (...)" naming the file when a required entry point is missing (the library
  // is unloaded again).
  TTranslator();
  TTranslator(const TTranslator&) = delete;
  TTranslator& operator=(const TTranslator&) = delete;

  // out := source converted from Big5 to GB / from GB to Big5; source unchanged when the
  // entry point is not bound.
  void ConvertToGB(std::string_view source, std::string& out) const;
  void ConvertToBig5(std::string_view source, std::string& out) const;

  // The file the library was loaded from.
  const std::string& LibraryFile() const { return file_; }

 private:
  std::string file_;
  DynamicLibrary library_;
  VlConvertProc* gb_to_big5_ = nullptr;
  VlConvertProc* big5_to_gb_ = nullptr;
  VlNoOpProc* get_big5_data_ = nullptr;
  VlNoOpProc* get_gb_data_ = nullptr;
  VlNoOpProc* save_order_ = nullptr;
};

}  // namespace tessary
