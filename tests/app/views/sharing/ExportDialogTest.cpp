// The save dialog of a conversation's export: the title's file name in
// Markdown, the format picker with its label and the two formats' names, and
// a change of format that renames the file to match.
#include "app/views/conversation/ConversationExportFlow.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

using velko::ConversationExportFlow;

QString exportDialogName(const QFileDialog &dialog)
{
    return QFileInfo(dialog.selectedFiles().value(0)).fileName();
}

TEST(ExportDialogTest, ThePickerNamesTheFormatsAndAnotherFormatRenamesTheFile)
{
    const std::unique_ptr<QFileDialog> dialog(ConversationExportFlow::makeExportDialog(nullptr, "Weekly plan"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(exportDialogName(*dialog), QStringLiteral("Weekly plan.md"));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileType), QStringLiteral("Format:"));
    auto *picker = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(picker);
    QStringList shown;
    for (int i = 0; i < picker->count(); ++i)
        shown.append(picker->itemText(i));
    EXPECT_EQ(shown, (QStringList{"Markdown", "JSON"}));

    const auto choose = [picker](int index) {
        // As a click on an entry does.
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        emit picker->textActivated(picker->itemText(index));
    };
    choose(1);
    EXPECT_EQ(exportDialogName(*dialog), QStringLiteral("Weekly plan.json"));
    choose(0);
    EXPECT_EQ(exportDialogName(*dialog), QStringLiteral("Weekly plan.md"));

    // A name the person typed without an extension gains the format's.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("minutes"));
    choose(1);
    EXPECT_EQ(exportDialogName(*dialog), QStringLiteral("minutes.json"));
}

} // namespace
