// Backend servers of TdmBatch: starting them, the per-program transaction server and the
// counter's generic call.

#include "batch/base_batch.h"
#include "common/text.h"
#include "platform/codepage.h"
#include "platform/ole_object.h"

namespace tessary {

void TdmBatch::StartServer(Variant& holder, std::string_view progid) {
  if (!holder.IsObject()) holder = Variant(CreateOleObject(progid));
}

void TdmBatch::StartServers() {
  if (ServerSet & (1 | 2)) {
    try {
      StartServer(Counter, "CounterS.Class1");
      SysSettings.emplace();
      if (Counter.IsObject()) {
        Variant args[] = {Variant(CompanyID)};
        const Variant info = Invoke(Counter, "GetSysInfo", args);
        if (!info.IsEmpty()) {
          const VarArray& table = info.Array();
          const ArrayBound columns = table.Bound(2);
          for (int i = columns.low; i <= columns.high; ++i) {
            const std::string name = table.At({0, i}).ToText();
            const std::string value = table.At({1, i}).ToText();
            bool replaced = false;
            for (auto& [n, v] : *SysSettings) {
              if (SameText(n, name)) {
                v = value;
                replaced = true;
                break;
              }
            }
            if (!replaced) SysSettings->emplace_back(name, value);
          }
        }
      }
    } catch (const std::exception&) {
      Counter = Variant();
      SetResult(GetFrameworkText("sRunCounterFailed", Ansi("无法启动后端柜台(Counter)")));
    }
  }
  if (ServerSet & 8) {
    try {
      StartServer(TransManager, "TransManager.TxnManager");
    } catch (const std::exception&) {
      TransManager = Variant();
      SetResult(GetFrameworkText("sRunTransFailed", Ansi("无法启动后端审核员(TransManager)")));
    }
  }
  if (ServerSet & 4) {
    try {
      StartServer(Validator, "ValidatorS.Class1");
    } catch (const std::exception&) {
      Validator = Variant();
      SetResult(GetFrameworkText("sRunValidFailed", Ansi("无法启动后端检查员(Validator)")));
    }
  }
}

void TdmBatch::StartProgramServer() {
  if (!ProgramCode.empty()) {
    try {
      SetSQL(qryMain, " SELECT * FROM VLTMC WHERE MC005=:MC005");
      ResolvePrefix("qryMain");
      qryMain.ParamByName("MC005").SetAsString(ProgramCode);
      qryMain.Open();
      if (!qryMain.Eof()) {
        ProgramServerClass = qryMain.FieldByName("MC003").AsString();
        ProgramCode = qryMain.FieldByName("MC004").AsString();
      }
    } catch (...) {
      qryMain.Close();
      qryMain.ClearSQL();
      throw;
    }
    qryMain.Close();
    qryMain.ClearSQL();
  }
  if (!Trim(ProgramServerClass).empty()) {
    TransManager = Variant();
    try {
      TransManager = Variant(CreateOleObject(Trim(ProgramServerClass)));
    } catch (const std::exception&) {
      TransManager = Variant();
      std::string text = GetFrameworkText("sRunModiTransFailed", Ansi("无法启动个案后端审核员(%s)"));
      if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, ProgramServerClass);
      }
      SetResult(text);
    }
  }
}

Variant TdmBatch::CallCounter(std::string_view function, const Variant& args) {
  if (!Counter.IsObject()) return Variant();
  Variant call[] = {Variant(function), args, Variant::ArrayOf({Variant(CompanyID), Variant(CompanyDB)})};
  return Invoke(Counter, "GetCounter", call);
}

}  // namespace tessary
