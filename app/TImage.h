#pragma once

#include <QPixmap>
#include <QWidget>

class QMovie;

// A picture box: draws its picture unscaled from the top-left corner, cut off at its edges.
// Unlike a QLabel it draws the same whether or not it is enabled, so a picture inside a
// disabled panel keeps its colours; an animated picture keeps running either way.
class TImage : public QWidget
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    // Shows the picture in `file`, read the first time the box is drawn: a preview that is
    // never shown is never decoded.
    void setPictureFile(const QString &file);
    // Takes the movie over and shows its frames as they come.
    void setMovie(QMovie *movie);

    QMovie *movie() const { return m_movie; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    QString m_pictureFile;
    QMovie *m_movie = nullptr;
};
