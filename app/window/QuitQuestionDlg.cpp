/*
 * Builds the quit question: a question icon and its text above Yes and No, with No as the default,
 * focused, bold and the Escape answer. Each button ends the modal loop with its own id, so the
 * caller reads wxID_YES or wxID_NO from ShowModal. While the dialog stays open, TellRunEnded swaps
 * the text for the ended-run question, and GetQuestion reads back whichever text is shown.
 */
#include "app/window/QuitQuestionDlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

const wxString CQuitQuestionDlg::kQuestion = "A download is running. Stop it and quit?";
const wxString CQuitQuestionDlg::kRunEndedQuestion = "The download has ended. Quit now?";

CQuitQuestionDlg::CQuitQuestionDlg(wxWindow* pParent, const wxString& caption)
    : wxDialog(pParent, wxID_ANY, caption) {
    const int gap = FromDIP(10);
    auto* text = new wxBoxSizer(wxHORIZONTAL);
    text->Add(new wxStaticBitmap(this, wxID_ANY,
                                 wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX)),
              0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    m_pQuestion = new wxStaticText(this, wxID_ANY, kQuestion);
    text->Add(m_pQuestion, 1, wxALIGN_CENTER_VERTICAL);

    m_pYes = new wxButton(this, wxID_YES, "&Yes");
    m_pNo = new wxButton(this, wxID_NO, "&No");
    m_pNo->SetFont(m_pNo->GetFont().Bold());
    m_pNo->SetDefault();
    // Escape answers No, so only an explicit Yes stops the run and quits.
    SetEscapeId(wxID_NO);
    SetAffirmativeId(wxID_YES);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(m_pYes, 0, wxRIGHT, gap);
    buttons->Add(m_pNo, 0);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(text, 0, wxEXPAND | wxALL, gap);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(top);
    m_pNo->SetFocus();
    // Both buttons end the dialog with their own id.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); }, wxID_YES);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); }, wxID_NO);
    CentreOnParent();
}

wxString CQuitQuestionDlg::GetQuestion() const {
    return m_pQuestion->GetLabel();
}

void CQuitQuestionDlg::TellRunEnded() {
    m_pQuestion->SetLabel(kRunEndedQuestion);
    // Fit resizes the dialog to the new text, which may differ in length from the first; Raise
    // brings the open question forward so the change is seen.
    Fit();
    Raise();
}
