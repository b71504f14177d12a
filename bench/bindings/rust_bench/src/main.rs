//! ctx.expand in batches timed with Instant: median nanoseconds a call of
//! each case, as JSON on standard output.
use std::time::Instant;

fn main() {
    let ctx = marvesk::Context::builder().build().expect("a context");
    let mixed = "a ~/x ".repeat((1 << 20) / 6).into_bytes();
    let cases: [(&str, &[u8], u32); 2] = [("short bytes", b"cd ~/src", 200_000), ("1 MiB bytes", &mixed, 10)];
    let mut shown = Vec::new();
    for (name, text, number) in cases {
        let mut runs: Vec<f64> = (0..10)
            .map(|_| {
                let start = Instant::now();
                for _ in 0..number {
                    std::hint::black_box(ctx.expand(std::hint::black_box(text)).expect("an expansion"));
                }
                start.elapsed().as_nanos() as f64 / f64::from(number)
            })
            .skip(1) // a warm-up
            .collect();
        runs.sort_by(|a, b| a.partial_cmp(b).expect("times"));
        shown.push(format!("\"{name}\": {}", runs[runs.len() / 2]));
    }
    println!("{{{}}}", shown.join(", "));
}
