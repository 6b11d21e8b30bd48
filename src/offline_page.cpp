#include "velko/shell/offline_page.hpp"

#include "velko/shell/offline_page_template.hpp"
#include "velko/shell/string_literal.hpp"

namespace velko::shell {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string offline_error_text(int web_error_status) {
    return "کدِ خطا · error " + std::to_string(web_error_status);
}

std::string offline_page_html(std::string_view window_title, std::string_view start_url,
                              int web_error_status) {
    std::string title = html_escape(window_title);
    std::string error = html_escape(offline_error_text(web_error_status));
    std::string url = js_string_literal(start_url, LiteralPlace::HtmlScriptElement);

    // The template's markers are filled in one pass over the template, so an inserted value that
    // looks like a marker stays as it is.
    std::string_view rest = offline_page_template;
    std::string page;
    page.reserve(rest.size() + 2 * title.size() + error.size() + url.size());
    while (true) {
        auto open = rest.find("{{");
        if (open == std::string_view::npos) break;
        auto close = rest.find("}}", open);
        if (close == std::string_view::npos) break;
        std::string_view marker = rest.substr(open + 2, close - open - 2);
        page.append(rest.substr(0, open));
        if (marker == "title")
            page += title;
        else if (marker == "error")
            page += error;
        else if (marker == "start_url")
            page += url;
        else
            page.append(rest.substr(open, close + 2 - open));
        rest.remove_prefix(close + 2);
    }
    page.append(rest);
    return page;
}

} // namespace velko::shell
