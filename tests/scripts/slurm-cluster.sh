#!/usr/bin/env bash
# slurm-cluster.sh start|stop <folder>: a one-node Slurm cluster of its own in <folder>, for the
# tests of the scaling recipes. start writes a munge key and slurm.conf (loopback ports that are
# free now, state, spool, logs and pid files in the folder), starts munged, slurmctld and slurmd
# in the background, waits until the node takes jobs, and prints the slurm.conf path to give as
# SLURM_CONF. Exits 77 with the reason on standard error when the cluster cannot start (Slurm or
# munge not installed, not root, a daemon that ends at once). stop ends the daemons by their pid
# files and leaves the folder.
set -euo pipefail
action=$1
folder=$(mkdir -p "$2" && cd "$2" && pwd)

skip() {
    echo "slurm-cluster: $*" >&2
    stop_daemons
    exit 77
}

stop_daemons() {
    local name pid
    # Jobs still running (a test that failed half way) end with their cluster.
    if [ -s "$folder/slurmctld.pid" ]; then
        SLURM_CONF="$folder/slurm.conf" scancel --user=root 2>/dev/null || true
    fi
    for name in slurmd slurmctld munged; do
        [ -s "$folder/$name.pid" ] || continue
        pid=$(cat "$folder/$name.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$folder/$name.pid"
    done
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start() {
    local tool
    for tool in munged mungekey slurmctld slurmd sinfo; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (Debian: slurm-wlm munge)"
    done
    [ "$(id -u)" -eq 0 ] || skip "the daemons run as root here, and this is not root"
    mkdir -p "$folder/state" "$folder/spool" "$folder/munge"
    chmod 700 "$folder/munge"
    mungekey --create --force --keyfile="$folder/munge/munge.key" 2>/dev/null ||
        skip "mungekey could not write a key"
    # --force: as root munged warns about the folders' owners and runs anyway.
    munged --force --socket="$folder/munge/munge.socket" --key-file="$folder/munge/munge.key" \
        --pid-file="$folder/munged.pid" --log-file="$folder/munged.log" \
        --seed-file="$folder/munge/munge.seed" 2>>"$folder/munged.log" ||
        skip "munged did not start: $(tail -n 3 "$folder/munged.log")"

    cat >"$folder/slurm.conf" <<CONF
ClusterName=local
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$folder/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
MinJobAge=3600
NodeName=localhost CPUs=2 State=UNKNOWN
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:4
CONF
    export SLURM_CONF="$folder/slurm.conf"
    slurmctld -f "$SLURM_CONF" 2>>"$folder/slurmctld.log" ||
        skip "slurmctld did not start: $(tail -n 3 "$folder/slurmctld.log")"
    slurmd -f "$SLURM_CONF" 2>>"$folder/slurmd.log" ||
        skip "slurmd did not start: $(tail -n 3 "$folder/slurmd.log")"
    for _ in $(seq 300); do
        if sinfo -h -N -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then
            echo "$SLURM_CONF"
            return
        fi
        sleep 0.1
    done
    skip "the node did not become idle within 30 s: $(sinfo -N 2>&1 | tail -n 1)"
}

case "$action" in
    start) start ;;
    stop) stop_daemons ;;
    *) echo "usage: slurm-cluster.sh start|stop <folder>" >&2; exit 2 ;;
esac
