#pragma once
// Real dialogs on the offscreen platform, answered by a timer that finds the active
// modal widget and runs the next answer on it.
#include "platform/forms/toolkit.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

namespace dialogs_test {

// Each answer runs once, on the next modal widget that is not the one answered last
// (a message box a dialog opens, or the dialog again once that box has gone).
class ModalAnswers {
public:
    using Answer = std::function<void(QWidget*)>;

    ModalAnswers() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    ~ModalAnswers() {
        timer_.stop();
        // A dialog the test left open would block the next test.
        if (QWidget* w = QApplication::activeModalWidget()) QMetaObject::invokeMethod(w, "reject");
    }

    ModalAnswers& Then(Answer answer) {
        answers_.push_back(std::move(answer));
        return *this;
    }
    int Answered() const { return answered_; }
    bool AllUsed() const { return answers_.empty(); }

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || answers_.empty() || w == last_) return;
        last_ = w;
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        ++answered_;
        answer(w);
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QWidget> last_;
    int answered_ = 0;
};

inline QFileDialog* FileDialog(QWidget* w) { return qobject_cast<QFileDialog*>(w); }
inline QLineEdit* NameEdit(QWidget* w) { return w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// Accepting runs after the timer's slot has returned, so that a message box the
// dialog opens meets a timer that can fire again.
inline void AcceptLater(QWidget* w) { QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection); }
inline void RejectLater(QWidget* w) { QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection); }

// Picks one file (a full path, existing or not) and accepts.
inline ModalAnswers::Answer Choose(const QString& path) {
    return [path](QWidget* w) {
        QFileDialog* d = FileDialog(w);
        ASSERT_NE(d, nullptr);
        const QFileInfo info(path);
        d->setDirectory(info.absolutePath());
        NameEdit(d)->setText(info.fileName());
        AcceptLater(d);
    };
}

// Picks several names in one folder, as a user types them into the name box. The box
// has the focus then: without it the dialog writes its list's selection over the names
// whenever that changes, and the folder's listing may still be coming in.
inline ModalAnswers::Answer ChooseSeveral(const QString& folder, const QStringList& names) {
    return [folder, names](QWidget* w) {
        QFileDialog* d = FileDialog(w);
        ASSERT_NE(d, nullptr);
        d->setDirectory(folder);
        QApplication::setActiveWindow(d);
        NameEdit(d)->setFocus();
        ASSERT_TRUE(NameEdit(d)->hasFocus());
        QStringList quoted;
        for (const QString& n : names) quoted << u'"' + n + u'"';
        NameEdit(d)->setText(quoted.join(u' '));
        AcceptLater(d);
    };
}

inline ModalAnswers::Answer Cancel() {
    return [](QWidget* w) { RejectLater(w); };
}

// Answers a question box with one of its buttons.
inline ModalAnswers::Answer Press(QMessageBox::StandardButton button) {
    return [button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << "no question was asked";
        box->button(button)->click();
    };
}

// Runs a look at the widget, then the answer.
inline ModalAnswers::Answer Looking(std::function<void(QWidget*)> look, ModalAnswers::Answer answer) {
    return [look, answer](QWidget* w) {
        look(w);
        answer(w);
    };
}

class DialogsTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        testing_support::RecordMessageBoxes(boxes, &answer);
    }
    void TearDown() override {
        forms::SetMsgBoxSeam({});
        forms::SetModalSeam({});
        forms::DoEvents();
        ProgramFolderTest::TearDown();
    }

    // A file in the program folder (made with its folders).
    QString MakeFile(const QString& relative, const QByteArray& bytes = "x") {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    QString MakeFolder(const QString& relative) {
        const QString p = path(relative);
        QDir().mkpath(p);
        return p;
    }

    std::vector<forms::MsgBoxRequest> boxes;
    int answer = forms::vbOK;
};

}  // namespace dialogs_test
