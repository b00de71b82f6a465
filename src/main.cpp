#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "app/kadrelo_main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrelo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kadrelo"));
    // The window is laid out to the pixel: the same style and colours on
    // every desktop, whatever its theme.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    Kadrelo主页 window;
    window.show();
    return app.exec();
}
