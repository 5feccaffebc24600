#pragma once

// The composer's local commands: what "/" completion offers, what the Add menu
// holds and what a command request names. The raw value of an identifier (its
// case name) is what the in-process command request carries.
//
//   for (const ComposerCommand &command : commands)
//       menu->addAction(composerCommandTitle(command.id))->setEnabled(command.isEnabled);

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

enum class ComposerCommandID {
    files,
    workspaceFiles,
    connectService,
    agentSettings,
    integrations,
    skills,
    mcp,
    remember,
    schedule,
    screenshot,
};

// Which list a completion popup shows.
enum class ComposerCompletionKind { mention, command };

struct ComposerCommand
{
    ComposerCommandID id = ComposerCommandID::files;
    bool isEnabled = false;
    friend bool operator==(const ComposerCommand &, const ComposerCommand &) = default;
};

// Every identifier, in the order every list of commands shows them.
const QList<ComposerCommandID> &allComposerCommandIDs();
QString composerCommandRawValue(ComposerCommandID id);
// Exact comparison; none for any other text.
std::optional<ComposerCommandID> composerCommandFromRawValue(const QString &raw);
// The localised title ("Schedule Task…").
QString composerCommandTitle(ComposerCommandID id);
// The words typed after "/" that find the command besides its title.
QStringList composerCommandAliases(ComposerCommandID id);

} // namespace velko
