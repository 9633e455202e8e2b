#pragma once
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace pelunar::test {

// Answers the next modal window from a timer while the code under test sits in its
// modal loop. `answer` gets the window and must close it. If none shows within the
// limit, whatever is modal then is closed, so a test fails instead of hanging.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer, int limitMs = 10000)
        : answer_(std::move(answer)), limitMs_(limitMs) {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    bool answered() const { return answered_; }
    bool timedOut() const { return timedOut_; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            timer_.stop();
            answered_ = true;
            answer_(modal);
            return;
        }
        if (clock_.elapsed() > limitMs_) {
            timer_.stop();
            timedOut_ = true;
            if (modal != nullptr) modal->close();
        }
    }

    std::function<void(QWidget*)> answer_;
    int limitMs_;
    QElapsedTimer clock_;
    QTimer timer_;
    bool answered_ = false;
    bool timedOut_ = false;
};

} // namespace pelunar::test
