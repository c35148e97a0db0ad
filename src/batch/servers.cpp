// Backend servers of TdmBatch: starting them, the per-program transaction server and the
// counter's generic call.

#include <algorithm>

#include "batch/base_batch.h"
#include "common/text.h"
#include "platform/codepage.h"
#include "platform/ole_object.h"

namespace tessary {

// Creates the object only when holder does not already hold one, so a second call keeps a running
// server and only runs then again. Any std::exception from the creation or from then empties
// holder and sets the result to the framework text under failure_key, or to failure_utf8 converted
// by Ansi. A failing then therefore drops a server that did start.
void TdmBatch::StartServer(Variant& holder, std::string_view progid, std::string_view failure_key,
                           std::string_view failure_utf8, const std::function<void()>& then) {
  try {
    if (!holder.IsObject()) holder = Variant(CreateOleObject(progid));
    if (then) then();
  } catch (const std::exception&) {
    holder = Variant();
    SetResult(GetFrameworkText(failure_key, Ansi(failure_utf8)));
  }
}

// Starts from an empty list on every call, so an empty reply from GetSysInfo leaves no settings.
// The reply is read as a table with names in row 0 and values in row 1, one column per setting.
// Names match case-insensitively: a repeated name overwrites the value but keeps the position of
// its first occurrence.
void TdmBatch::ReadSysSettings() {
  SysSettings.emplace();
  Variant args[] = {Variant(CompanyID)};
  const Variant info = Invoke(Counter, "GetSysInfo", args);
  if (info.IsEmpty()) return;
  const VarArray& table = info.Array();
  const ArrayBound columns = table.Bound(2);
  for (int i = columns.low; i <= columns.high; ++i) {
    const std::string name = table.At({0, i}).ToText();
    const std::string value = table.At({1, i}).ToText();
    auto same = [&](const auto& entry) { return SameText(entry.first, name); };
    if (auto it = std::find_if(SysSettings->begin(), SysSettings->end(), same);
        it != SysSettings->end()) {
      it->second = value;
    } else {
      SysSettings->emplace_back(name, value);
    }
  }
}

// Bit 1 or 2 of ServerSet starts the counter, 8 the transaction manager and 4 the validator. The
// counter goes first because its settings are read as soon as it starts.
void TdmBatch::StartServers() {
  if (ServerSet & (1 | 2)) {
    StartServer(Counter, "CounterS.Class1", "sRunCounterFailed", "无法启动后端柜台(Counter)",
                [this] { ReadSysSettings(); });
  }
  if (ServerSet & 8) {
    StartServer(TransManager, "TransManager.TxnManager", "sRunTransFailed",
                "无法启动后端审核员(TransManager)");
  }
  if (ServerSet & 4) {
    StartServer(Validator, "ValidatorS.Class1", "sRunValidFailed", "无法启动后端检查员(Validator)");
  }
}

// A row of VLTMC whose MC005 equals ProgramCode supplies the class (MC003) and replaces
// ProgramCode with MC004. Without such a row, the class set before is kept.
void TdmBatch::StartProgramServer() {
  if (!ProgramCode.empty()) {
    ReadFirstRow(" SELECT * FROM VLTMC WHERE MC005=:MC005", "MC005", ProgramCode, [this] {
      ProgramServerClass = qryMain.FieldByName("MC003").AsString();
      ProgramCode = qryMain.FieldByName("MC004").AsString();
    });
  }
  // A non-blank class always replaces the TransManager that StartServers made. If creating it
  // fails, TransManager stays empty, and the first "%s" of the message gets the untrimmed class
  // name.
  if (!Trim(ProgramServerClass).empty()) {
    TransManager = Variant();
    try {
      TransManager = Variant(CreateOleObject(Trim(ProgramServerClass)));
    } catch (const std::exception&) {
      TransManager = Variant();
      std::string text =
          GetFrameworkText("sRunModiTransFailed", Ansi("无法启动个案后端审核员(%s)"));
      if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, ProgramServerClass);
      }
      SetResult(text);
    }
  }
}

// Gives an empty Variant when the counter was never started. Otherwise it passes the function
// name, its arguments and the pair (company ID, company database) to GetCounter.
Variant TdmBatch::CallCounter(std::string_view function, const Variant& args) {
  if (!Counter.IsObject()) return Variant();
  Variant call[] = {Variant(function), args,
                    Variant::ArrayOf({Variant(CompanyID), Variant(CompanyDB)})};
  return Invoke(Counter, "GetCounter", call);
}

}  // namespace tessary
