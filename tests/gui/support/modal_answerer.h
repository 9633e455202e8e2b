#pragma once
#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QDebug>

namespace pelunar::test {

// What a message box showed, noted while a test answers it.
struct SeenMessageBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QWidget* parent = nullptr;

    static SeenMessageBox of(const QMessageBox& box) {
        return {box.windowTitle(), box.text(), box.icon(), static_cast<int>(box.buttons().size()),
                box.parentWidget()};
    }
};

// Answers modal windows from a timer while the code under test sits in its modal
// loop: each modal window that shows is handed to `answer` once, which must close it.
// One still open a while after it was answered is closed here, so a test whose answer
// went wrong fails instead of hanging.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer, int limitMs = 10000)
        : answer_(std::move(answer)), limitMs_(limitMs) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    bool answered() const { return answers_ > 0; }
    int answers() const { return answers_; }
    bool timedOut() const { return timedOut_; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        for (const auto& seen : handled_) {
            if (seen == modal) {
                if (sinceAnswer_.elapsed() > limitMs_) {
                    timedOut_ = true;
                    qWarning() << "closing a modal window left open by its answer:" << modal;
                    modal->close();
                }
                return;
            }
        }
        handled_.emplace_back(modal);
        ++answers_;
        sinceAnswer_.start();
        answer_(modal);
    }

    std::function<void(QWidget*)> answer_;
    int limitMs_;
    QElapsedTimer sinceAnswer_;
    QTimer timer_;
    std::vector<QPointer<QWidget>> handled_;
    int answers_ = 0;
    bool timedOut_ = false;
};

} // namespace pelunar::test
