"""A throwaway PostgreSQL cluster with PostGIS, for the osm2pgsql test: its
data directory under the working directory (the build tree), a Unix socket
only (listen_addresses=''), trust authentication, stopped and removed by
stop(), which the caller runs in a `finally` or a cleanup.

PostgreSQL refuses to run as root; run as root (as in CI), the server runs
as the unprivileged user `nobody` through setpriv(1), and the cluster's
directory is handed to that user.
"""

import glob
import os
import shutil
import stat
import subprocess
import tempfile

import systest

ROLE = "kelvarin"
PORT = "5432"  # only names the socket file; nothing listens on a port


def pg_bin(name):
    """A server program from the newest installed PostgreSQL."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name),
                   key=lambda p: int(p.split("/")[4]) if p.split("/")[4].isdigit() else 0)
    extra = os.pathsep + os.pathsep.join(os.path.dirname(p) for p in reversed(found))
    return systest.need_tool(name, "postgresql", extra)


def traversable_by_others(path):
    """Whether every directory above path lets other users pass."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


class Cluster:
    def __init__(self, workdir):
        self.initdb = pg_bin("initdb")
        self.pg_ctl = pg_bin("pg_ctl")
        self.psql = systest.need_tool("psql", "postgresql-client")
        self.as_root = os.geteuid() == 0
        if self.as_root:
            self.setpriv = systest.need_tool("setpriv", "util-linux")
            if not traversable_by_others(workdir):
                workdir = None  # nobody could not reach it: the system's temporary directory
        self.dir = tempfile.mkdtemp(prefix="pg-", dir=workdir)
        if len(self.dir) > 80:  # a socket path must stay short
            self.dir = tempfile.mkdtemp(prefix="pg-")
        self.data = os.path.join(self.dir, "data")
        self.log = os.path.join(self.dir, "server.log")
        self.started = False

    def server_command(self, args):
        if self.as_root:
            return [self.setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    "--reset-env", *args]
        return args

    def start(self):
        if self.as_root:
            os.chmod(self.dir, 0o755)
            shutil.chown(self.dir, "nobody", "nogroup")
        done = subprocess.run(self.server_command(
            [self.initdb, "-D", self.data, "-U", ROLE, "--auth=trust", "--encoding=UTF8",
             "--locale=C", "--no-sync"]), capture_output=True, timeout=180)
        if done.returncode != 0:
            raise RuntimeError("initdb failed: %s" % (done.stdout + done.stderr).decode())
        options = "-c listen_addresses='' -k %s -p %s -c fsync=off" % (self.dir, PORT)
        done = subprocess.run(self.server_command(
            [self.pg_ctl, "-D", self.data, "-l", self.log, "-o", options, "-w", "-t", "120",
             "start"]), capture_output=True, timeout=180)
        self.started = True
        if done.returncode != 0:
            raise RuntimeError("pg_ctl start failed: %s\n%s" % (
                (done.stdout + done.stderr).decode(), self.server_log()))

    def server_log(self):
        try:
            with open(self.log) as f:
                return f.read()[-3000:]
        except OSError:
            return "(no server log)"

    def stop(self):
        if self.started:
            subprocess.run(self.server_command(
                [self.pg_ctl, "-D", self.data, "-m", "immediate", "-w", "stop"]),
                capture_output=True, timeout=120)
            self.started = False
        shutil.rmtree(self.dir, ignore_errors=True)

    def connection(self, database):
        """osm2pgsql's options for this cluster (its -p is a table prefix,
        so long options only)."""
        return ["--host=" + self.dir, "--port=" + PORT, "--username=" + ROLE,
                "--database=" + database]

    def sql(self, database, statement):
        """Runs one statement; returns its rows, fields split on tabs."""
        done = subprocess.run(
            [self.psql, "--host=" + self.dir, "--port=" + PORT, "--username=" + ROLE,
             "--dbname=" + database, "-X", "-A", "-t", "-q", "-F", "\t",
             "-v", "ON_ERROR_STOP=1", "-c", statement],
            capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError("psql failed: %s" % done.stderr.decode())
        return [line.split("\t") for line in done.stdout.decode("utf-8").split("\n") if line]

    def create_database(self, name):
        self.sql("postgres", "CREATE DATABASE %s" % name)
        self.sql(name, "CREATE EXTENSION postgis; CREATE EXTENSION hstore")

