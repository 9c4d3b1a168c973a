#include "TImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMovie>
#include <QPainter>

#include <mutex>

namespace {

// Pictures are graphics to a screen reader, not empty panes.
QAccessibleInterface *PictureAccessibility(const QString &className, QObject *object)
{
    if (className == QLatin1String("TImage") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    static std::once_flag accessibility;
    std::call_once(accessibility, [] { QAccessible::installFactory(PictureAccessibility); });
}

void TImage::setPictureFile(const QString &file)
{
    m_picture = QPixmap();
    m_pictureFile = file;
    update();
}

void TImage::setMovie(QMovie *movie)
{
    m_movie = movie;
    movie->setParent(this);
    connect(movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
}

void TImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull() && !m_pictureFile.isEmpty())
        m_picture = QPixmap(m_pictureFile);
    QPainter painter(this);
    // At 1 (and 2, 3...) device pixels per pixel the picture stays pixel for pixel; at a
    // fractional scale nearest-neighbour would double every other row and column.
    const qreal ratio = devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !qFuzzyCompare(ratio, qreal(qRound(ratio))));
    painter.drawPixmap(0, 0, m_movie ? m_movie->currentPixmap() : m_picture);
}
