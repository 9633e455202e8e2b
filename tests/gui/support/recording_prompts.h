#pragma once
#include <deque>
#include <optional>
#include <vector>

#include <QString>

#include "gui/qt/prompts.h"

namespace pelunar::test {

// Answers the window's questions from a script and records every box it was asked to
// show, so a window test never waits on a modal box.
class RecordingPrompts : public Prompts {
public:
    struct Box {
        QString caption;
        QString text;
    };
    std::vector<Box> errors;
    // The questions asked, and the answers to give them in turn; with none scripted
    // the answer is No.
    std::vector<QString> questions;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    int openQuestions = 0;
    int saveQuestions = 0;

    void showError(QWidget*, const QString& caption, const QString& text) override {
        errors.push_back({caption, text});
    }
    Answer ask(QWidget*, const QString&, const QString& question, bool, Answer) override {
        questions.push_back(question);
        if (answers.empty()) return Answer::No;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> chooseFileToOpen(QWidget*) override {
        ++openQuestions;
        return next(openAnswers);
    }
    std::optional<QString> chooseFileToSave(QWidget*) override {
        ++saveQuestions;
        return next(saveAnswers);
    }

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& answers) {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace pelunar::test
