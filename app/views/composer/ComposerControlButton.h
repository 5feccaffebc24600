#pragma once

// The round controls of the composer's input row, drawn from the palette:
// the Add "plus" (borderless), Stop (a bordered circle with a square), Send (a
// filled circle with an up arrow: the accent colour while enabled, a faint
// grey while not) and the Queue capsule with its menu indicator.

#include <QtWidgets/QToolButton>

namespace velko {

class ComposerControlButton : public QToolButton
{
    Q_OBJECT

public:
    enum class Look { add, stop, send, queue };

    explicit ComposerControlButton(Look look, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

} // namespace velko
