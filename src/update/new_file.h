#pragma once

// Self-update of module files: before a module file is used, CheckNewFile asks whether a newer
// version is published in the table FILELIST of the run's database and, when the update
// library says the local copy is out of date, fetches the published zip archive into a file of
// its own beside the module file, checks its signature when the installation trusts a key
// ([Upgrader] TrustedKey, upgrader_settings.h) and unpacks it into the file's directory. Every
// applied update and every failure goes to the update log (update_log.h); failures come back as
// an error text.

#include <optional>
#include <string>
#include <string_view>

#include "dbaccess/vlado.h"
#include "platform/registry_file.h"

namespace tessary {

// The switch of the upgrader's key kUpgraderKey: its string value "GoAhead", trimmed, equal to
// "1" enables updates on this machine. nullopt when the key is missing.
std::optional<bool> ReadUpgraderSwitch();
// The switch; a missing key writes "Read Upgrader Registry Error: No UPGRADER_REGISTRY_PATH" to
// the update log and gives false.
bool UpgraderEnabled();

// A FILELIST row: the published file's modification stamp and the folder of its archive at
// the update source, both trimmed.
struct PublishedFile {
  std::string modify;
  std::string path;
};
// The row of a file name (without directory; looked up in lower case) on connection, or
// nullopt when the file is not published. Raises DatabaseError when the query fails.
std::optional<PublishedFile> FindPublishedFile(db::TVlADOConnection& connection,
                                               std::string_view file_name);

// "updates\pkg\counters.dll.zip" for folder "Updates\Pkg" and the local file
// "C:\Srv\S_PKG\CounterS.DLL": the trimmed folder with its separator, the file's name, all in
// lower case, and ".zip".
std::string RemoteArchiveName(std::string_view folder, std::string_view local_file);

// A stored path text as this machine writes it ("/srv/x/S_PKG/Sorv07S.so" for
// "/srv/x\S_PKG\Sorv07S.so"), in the system code page; the text as it is when it names no
// place of this machine (an unmapped drive or share).
std::string DisplayPath(std::string_view stored);

// True when the local file (a full stored path) may be used: the upgrader is off, the file is
// not published, or it is current or was updated. False when an update was needed and failed,
// or FILELIST could not be read; error then says why and the update log has the same line.
bool CheckNewFile(std::string_view file_name, std::string& error, db::TVlADOConnection& connection);

// Brings the local file up to the published stamp modify from the folder of the update
// source. A failed download or unpacking asks through a message box whether to retry when
// interactive (a server takes the default answer, Abort); otherwise it fails at once. With a
// TrustedKey set, the archive is applied only when the signature published beside it
// ("<archive>.sig") is valid. The updated file is given the published time. True when the file
// is current or was updated (or the upgrader is off); false with the reason in error, also
// written to the update log, when the update failed. A file on a network path
// ("\\server\share\...") is never updated. The update log also gets a line for every applied
// update (saying whether its signature was verified) and for a stamp that cannot be read or lies
// in the future.
bool UpdateFile(std::string_view modify, std::string_view folder, std::string_view file_name,
                bool interactive, std::string& error);

}  // namespace tessary
