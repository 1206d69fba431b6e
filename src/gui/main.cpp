// Vesk: the desktop program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolmi网站收录查询工具"));
    window.resize(876, 594);
    window.show();
    return app.exec();
}
