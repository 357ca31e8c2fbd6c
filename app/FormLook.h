// What the forms need beyond Designer: font sizes in pixels (Designer's font property holds
// points only) and placement at the centre of the screen.
#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

inline void SetPixelFont(QWidget* widget, int pixelSize) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

// The main window's font, for widgets made before they are placed in the window: each font
// first used costs start-up time.
inline QFont MainWindowFont(int pixelSize) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

inline void CenterOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}
