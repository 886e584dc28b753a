// The first run's creation of the folders and database files under a data root, run as a
// progress task while the wizard waits behind the progress box.
#pragma once

#include "core/task_item.h"

#include <QString>

class QWidget;

namespace shell {

// The folders and stores of a data root. Stores that are already there and sound are used as
// they are: nothing of a returning user's data is emptied.
void CreateFirstDatabases(const QString& dataRoot);

class CreateFirstDBTask : public core::CTaskProgressItem {
public:
    explicit CreateFirstDBTask(QString dataRoot);
    int DoTask() override;
    const QString& GetDataRoot() const { return m_dataRoot; }

private:
    QString m_dataRoot;
};

// Runs the task and waits for it without a time limit, the progress box up meanwhile.
void RunFirstDatabaseTask(QWidget* owner, const QString& dataRoot);

} // namespace shell
