#include <QApplication>

#include "app/kadrelo_main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Kadrelo主页 window;
    window.show();
    return app.exec();
}
