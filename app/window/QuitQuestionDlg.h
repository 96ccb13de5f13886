// The question asked before a running download is stopped to quit: Yes and No, No the default.
// A dialog of the window's own rather than the toolkit's message box, whose default button the
// theme may draw like any other: here the default is focused (Enter and Space press it) and
// its label is bold, so that it can be told at a glance.
#pragma once

#include <wx/dialog.h>

class wxButton;

class CQuitQuestionDlg : public wxDialog {
public:
    CQuitQuestionDlg(wxWindow* pParent, const wxString& caption);

    // What it asks, and what it asks once the run has ended while it was open.
    static const wxString kQuestion;
    static const wxString kRunEndedQuestion;

    // The run ended while the question was open: there is nothing left to stop.
    void TellRunEnded();

    wxString GetQuestion() const;
    wxButton* YesButton() const { return m_pYes; }
    wxButton* NoButton() const { return m_pNo; }

private:
    wxButton* m_pYes = nullptr;
    wxButton* m_pNo = nullptr;
    class wxStaticText* m_pQuestion = nullptr;
};
