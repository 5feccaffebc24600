#pragma once

// Keeps a purely decorative widget (an avatar, a backdrop) out of what
// assistive technologies read: it reports itself invisible.
//
//   velko::hideFromAccessibility(this);

class QWidget;

namespace velko {

void hideFromAccessibility(QWidget *widget);
bool isHiddenFromAccessibility(const QWidget *widget);

} // namespace velko
