#include "TImage.h"

#include <QMovie>
#include <QPainter>

TImage::TImage(QWidget *parent) : QWidget(parent)
{
}

void TImage::setPicture(const QPixmap &picture)
{
    m_picture = picture;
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
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_movie ? m_movie->currentPixmap() : m_picture);
}
