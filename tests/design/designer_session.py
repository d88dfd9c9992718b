"""designer_session.py - starts `tabimport design` for a test, reads the
address it prints and stops it (Done, else SIGTERM) at the end."""
import json
import os
import re
import signal
import subprocess
import tempfile
import urllib.error
import urllib.request


class Designer:
    def __init__(self, program, data, *options, cwd=None, env=None):
        self.program = program
        environment = dict(os.environ)
        self.home = tempfile.mkdtemp(prefix="designer-test-")
        environment["TABIMPORT_SETTINGS"] = os.path.join(self.home, "settings")
        environment["TMPDIR"] = self.home
        environment.update(env or {})
        self.process = subprocess.Popen([program, "design", data, *options], cwd=cwd or self.home,
                                        env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        found = re.search(r"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))", line)
        if not found:
            self.process.kill()
            raise RuntimeError("no address from tabimport design: " + line + self.process.stderr.read())
        self.url, self.port, self.token = found.group(1), int(found.group(2)), found.group(3)
        self.base = "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, token=True, raw=None):
        """(status, decoded JSON) of a request to the designer."""
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        headers = {"Content-Type": "application/json"}
        if token:
            headers["X-Tabimport-Token"] = self.token
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=30) as res:
                return res.status, json.loads(res.read() or b"null")
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"null")

    def scratch_folders(self):
        return [n for n in os.listdir(self.home) if n.startswith("tabimport-design.")]

    def stop(self):
        if self.process.poll() is None:
            try:
                self.request("POST", "/api/done", {})
            except OSError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.send_signal(signal.SIGTERM)
                self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
