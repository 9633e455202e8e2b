#pragma once
// The presenters' questions answered from a script, every box recorded, so a presenter
// test never waits on a window.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presenters/user_prompts.h"

namespace pelunar::test {

class RecordingUserPrompts : public UserPrompts {
public:
    std::vector<std::string> errors;    // "caption|text"
    std::vector<std::string> questions; // the question's text
    std::vector<Answer> defaults;       // the default each question had
    std::deque<Answer> answers;         // none scripted: No
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    // Runs while the next question is open, as events do under a modal box.
    std::function<void()> whileAsking;

    void showError(std::string_view caption, std::string_view text) override {
        errors.push_back(std::string(caption) + "|" + std::string(text));
    }
    Answer ask(std::string_view, std::string_view question, bool, Answer byDefault) override {
        questions.emplace_back(question);
        defaults.push_back(byDefault);
        if (whileAsking) std::exchange(whileAsking, nullptr)();
        if (answers.empty()) return Answer::No;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> chooseFileToOpen() override { return next(openAnswers); }
    std::optional<std::string> chooseFileToSave() override { return next(saveAnswers); }

private:
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& list) {
        if (list.empty()) return std::nullopt;
        auto answer = list.front();
        list.pop_front();
        return answer;
    }
};

} // namespace pelunar::test
