// The library's Documents folder held against RPT.db at start: after RPT.db was repaired or made
// new its files are listed again as documents; otherwise the leftovers of deleted documents and
// of saves that never stored their row are removed (SyncRptDocumentFiles, rpt_folder_store.h).
#pragma once

namespace library {

// When RPT.db was repaired or made new while the Documents folder held files (the recovery mark
// of core/schema_library.h), every main file that no row names becomes a document of the root's
// "Recovered" folder, titled by the page's own <title>, else by its file name. Nothing is
// deleted. True when every such file is listed; the mark then stays until the following
// SyncRptDocumentFiles of the same run, which deletes nothing while it is there. False when
// there was nothing to do or the store did not answer (the mark stays for the next start).
// Called at start before the folder tree is counted and loaded.
bool RecoverRptDocumentFiles();

} // namespace library
