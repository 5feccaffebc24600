#pragma once

// FilesInspector: the Files tab of the conversation inspector: the files the
// person attached and the files the agents created in the conversation,
// newest first, each with its name, where it came from and its size; a
// conversation without files says where they will appear.

#include <QtWidgets/QWidget>

#include <memory>

class QVBoxLayout;

namespace velko {

class ConversationModel;

class FilesInspector : public QWidget
{
    Q_OBJECT

public:
    explicit FilesInspector(std::shared_ptr<ConversationModel> model, QWidget *parent = nullptr);
    ~FilesInspector() override;

private:
    void rebuild();

    std::shared_ptr<ConversationModel> m_model;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace velko
