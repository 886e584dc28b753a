// The schema upgrade ladder: brings RSS.db, Watch.db, RPT.db and SearchHistory.db (one version
// number, kept in RSS.db) and the podcast files up to the current version, one step a version.
#pragma once

namespace core {

// Runs after CheckRssDb and before the stores are used. A step counts as done when the schema
// it makes is there (read back from the file), so changes that already stand are not repeated;
// the version reached is recorded after every step, and at the first step that fails the
// ladder stops there, to go on from that version at the next start. A file of a newer version
// than this program knows is left as it is. Absent files are neither created nor upgraded.
// Sets DBVER to the version reached and saves the settings.
void UpgradeDatabases();

} // namespace core
