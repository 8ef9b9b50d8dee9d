// vellamor: the window program. Loads the language text, then shows the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Vellamor"));
  window.resize(782, 646);
  window.show();
  return app.exec();
}
