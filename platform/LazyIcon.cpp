/*
 * Wraps a factory in a QIconEngine that builds the real QIcon at its first paint, pixmap or size
 * query and forwards every later request to it. Clones of the engine share one Source through a
 * shared_ptr, so all copies of the QIcon run the factory at most once between them.
 */
#include "LazyIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <utility>

namespace {

// Copies share what the first of them made.
struct Source {
    std::function<QIcon()> make;
    QIcon icon;

    const QIcon& Get() {
        // Clearing make marks the icon as made; an icon that came out null stays null and make is
        // not run again.
        if (make) {
            icon = make();
            make = nullptr;
        }
        return icon;
    }
};

class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::shared_ptr<Source> source) : source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        source_->Get().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_->Get().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // The scale goes to QIcon::pixmap, so a request for a given device pixel ratio gets a
        // pixmap made for it.
        return source_->Get().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_->Get().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_->Get().availableSizes(mode, state);
    }
    // Asked while laying out buttons; a picture still to be made counts as one.
    bool isNull() override { return !source_->make && source_->icon.isNull(); }
    // The clone holds the same Source, not a copy of it, which is what lets copies share the one
    // made icon.
    QIconEngine* clone() const override { return new LazyIconEngine(source_); }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }

private:
    std::shared_ptr<Source> source_;
};

} // namespace

QIcon LazyIcon(std::function<QIcon()> make) {
    auto source = std::make_shared<Source>();
    source->make = std::move(make);
    return QIcon(new LazyIconEngine(std::move(source)));
}
