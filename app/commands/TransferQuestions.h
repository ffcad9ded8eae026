#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace brisquel::TransferQuestions {

enum class ExistingKeys { replaceAll, skipExisting, cancel };
enum class LocalFile { replace, skip, keepBoth };

struct LocalFileAnswer {
    LocalFile choice = LocalFile::skip;
    bool applyToAll = false;
};

// Asked once per upload batch when some of its keys are in the bucket already: window-modal
// box "existingKeysQuestion", buttons "replaceAll", "skipExisting" and "cancelUpload".
// Closing it any other way cancels.
QCoro::Task<ExistingKeys> askExistingKeys(QWidget *parent, int count, QString firstName);

// Asked for a download whose target file exists: box "localFileQuestion", buttons "replaceFile",
// "skipFile" and "keepBothFiles"; with more conflicts to come, the check box "applyToAll".
// Closing it any other way skips the file.
QCoro::Task<LocalFileAnswer> askLocalFile(QWidget *parent, QString path, int remaining);

} // namespace brisquel::TransferQuestions
