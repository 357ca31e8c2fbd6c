// The About box: what the program is, its version, the maker and two links to the maker.
#pragma once

#include "LazyWindow.h"
#include "ui_Unit_about.h"

#include <QDialog>

#include <functional>

class QUrl;

class TFormAbout : public QDialog, public Ui::TFormAbout {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);
    ~TFormAbout() override;

    void OkBtnClick();
    void Label5Click();
    void Label6Click();

    // Hands an address to the desktop (browser, mail program); tests put their own in its place.
    static std::function<bool(const QUrl&)> OpenUrl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern LazyWindow<TFormAbout> FormAbout;
