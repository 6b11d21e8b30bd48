"""The vendor's authentication endpoints as the demo needs them: a small in-memory account service.

    POST /api/auth/login           {"user": "name"} -> {"user": {"id"}, "token", "refreshToken"}
    POST /api/auth/refresh         {"refreshToken"} -> {"token", "refreshToken"} (the old one is spent)
    POST /api/auth/logout          {"everywhere": true, "refreshToken"} -> {"ok": true}
    POST /api/sso/ticket           Authorization: Bearer <access token>, {"panel"} -> {"ticket"}
    POST /api/sso/client-session   {"ticket"} -> {"user": {"id"}, "token", "refreshToken"}
    GET  /api/sso/session          ?ticket=&next=: sets the session cookie when the ticket is good,
                                   then redirects to next (a path on this origin)

Tickets are single-use. Unknown or spent tokens and tickets get 401. Everything is forgotten when
the server stops.
"""

import re
import secrets
import threading
from urllib.parse import parse_qs

from vendor_server import Response

SESSION_COOKIE = "velko_session"
_USER_ID = re.compile(r"^[A-Za-z0-9_-]{1,64}$")


def _token(length=40):
    # Letters, digits, "-" and "_": within every token rule of the shells.
    return secrets.token_urlsafe(length)[:length]


class Accounts:
    def __init__(self):
        self._lock = threading.Lock()
        self._refresh = {}  # refresh token -> user id
        self._access = {}  # access token -> user id
        self._tickets = {}  # ticket -> user id

    def open_session(self, user_id):
        with self._lock:
            access, refresh = _token(), _token()
            self._access[access] = user_id
            self._refresh[refresh] = user_id
            return {"user": {"id": user_id}, "token": access, "refreshToken": refresh}

    def refresh(self, refresh_token):
        with self._lock:
            user_id = self._refresh.pop(refresh_token, None)
        if user_id is None:
            return None
        session = self.open_session(user_id)
        return {"token": session["token"], "refreshToken": session["refreshToken"]}

    def mint(self, access_token):
        with self._lock:
            user_id = self._access.get(access_token)
            if user_id is None:
                return None
            ticket = _token(32)
            self._tickets[ticket] = user_id
            return ticket

    def redeem(self, ticket):
        with self._lock:
            user_id = self._tickets.pop(ticket, None)
        return None if user_id is None else self.open_session(user_id)

    def user_of_access(self, access_token):
        with self._lock:
            return self._access.get(access_token)

    def log_out_everywhere(self, refresh_token):
        with self._lock:
            user_id = self._refresh.get(refresh_token)
            if user_id is None:
                return
            for table in (self._refresh, self._access, self._tickets):
                for key in [key for key, owner in table.items() if owner == user_id]:
                    del table[key]


def _field(request, name):
    body = request.json()
    value = body.get(name) if isinstance(body, dict) else None
    return value if isinstance(value, str) else None


def _refused():
    return Response.json({"error": "unauthorized"}, 401)


def install(server):
    accounts = Accounts()
    server.accounts = accounts

    def login(request):
        user_id = _field(request, "user") or "demo-user"
        if not _USER_ID.match(user_id):
            return Response.json({"error": "bad user"}, 400)
        return Response.json(accounts.open_session(user_id))

    def refresh(request):
        token = _field(request, "refreshToken")
        session = accounts.refresh(token) if token is not None else None
        return Response.json(session) if session else _refused()

    def logout(request):
        token = _field(request, "refreshToken")
        if token is not None:
            accounts.log_out_everywhere(token)
        return Response.json({"ok": True})

    def ticket(request):
        authorization = request.header("Authorization") or ""
        if not authorization.startswith("Bearer "):
            return _refused()
        minted = accounts.mint(authorization[len("Bearer "):])
        return Response.json({"ticket": minted}) if minted else _refused()

    def client_session(request):
        value = _field(request, "ticket")
        session = accounts.redeem(value) if value is not None else None
        return Response.json(session) if session else _refused()

    def session(request):
        query = parse_qs(request.query)
        next_path = (query.get("next") or ["/"])[0]
        # Only a path on this origin: "//host" would leave it.
        if not next_path.startswith("/") or next_path.startswith("//"):
            next_path = "/"
        granted = accounts.redeem((query.get("ticket") or [""])[0])
        headers = {}
        if granted:
            headers["Set-Cookie"] = f"{SESSION_COOKIE}={granted['token']}; Path=/; Secure; HttpOnly; SameSite=Lax"
        return Response.redirect(next_path, headers=headers)

    server.add_route("POST", "/api/auth/login", login)
    server.add_route("POST", "/api/auth/refresh", refresh)
    server.add_route("POST", "/api/auth/logout", logout)
    server.add_route("POST", "/api/sso/ticket", ticket)
    server.add_route("POST", "/api/sso/client-session", client_session)
    server.add_route("GET", "/api/sso/session", session)
